import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';
import Settings2 from 'lucide-react/icons/settings-2';
import ListTree from 'lucide-react/icons/list-tree';
import Key from 'lucide-react/icons/key';
import Clock from 'lucide-react/icons/clock';
import Cpu from 'lucide-react/icons/cpu';
import Database from 'lucide-react/icons/database';
import { SidebarCustomizer } from './SidebarCustomizer';
import { SshKeysPanel } from '../admin/SshKeysPanel';
import { CronJobsPanel } from '../admin/CronJobsPanel';
import { ServicesPanel } from '../admin/ServicesPanel';
import { EnvironmentPanel } from '../admin/EnvironmentPanel';
import { AiSettingsPanel } from '../terminal/AiSettingsPanel';
import type { SettingsPanelProps } from './viewProps';

export interface SettingsTab {
  id: string;
  label: string;
  icon: LucideIcon;
  component: ComponentType<SettingsPanelProps>;
}

// The settings frame's tabs, in order. A panel registers by putting its component here in
// place of the placeholder.
export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'app', label: 'App & AI Config', icon: Settings2, component: AiSettingsPanel },
  { id: 'sidebar', label: 'Sidebar Layout', icon: ListTree, component: SidebarCustomizer },
  { id: 'ssh', label: 'SSH Keys', icon: Key, component: SshKeysPanel },
  { id: 'cron', label: 'Cron Jobs', icon: Clock, component: CronJobsPanel },
  { id: 'services', label: 'Services', icon: Cpu, component: ServicesPanel },
  { id: 'env', label: 'Environment', icon: Database, component: EnvironmentPanel },
];
