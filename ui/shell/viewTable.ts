import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';

export type ViewId =
  | 'dashboard'
  | 'files'
  | 'terminal'
  | 'termhub'
  | 'processes'
  | 'ports'
  | 'logs'
  | 'snippets'
  | 'docker'
  | 'ufw'
  | 'apt'
  | 'permissions';

// One switchable view. App renders whatever table it is handed, in sidebar and customizer
// order; a view takes no properties and reads the connected host through useMainSession.
export interface ViewEntry {
  id: ViewId;
  label: string;
  icon: LucideIcon;
  component: ComponentType;
}
