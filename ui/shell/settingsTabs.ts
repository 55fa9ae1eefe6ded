import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';
import type { SettingsPanelProps } from './viewProps';

// One tab of the settings frame; SettingsView shows the tabs it is handed, in order.
export interface SettingsTab {
  id: string;
  label: string;
  icon: LucideIcon;
  component: ComponentType<SettingsPanelProps>;
}
