import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';
import Settings2 from 'lucide-react/icons/settings-2';
import ListTree from 'lucide-react/icons/list-tree';
import Key from 'lucide-react/icons/key';
import Clock from 'lucide-react/icons/clock';
import Cpu from 'lucide-react/icons/cpu';
import Database from 'lucide-react/icons/database';
import { SidebarCustomizer } from './SidebarCustomizer';
import { lazyComponent } from './lazyComponent';
import type { SettingsPanelProps } from './viewProps';

export interface SettingsTab {
  id: string;
  label: string;
  icon: LucideIcon;
  component: ComponentType<SettingsPanelProps>;
}

// The panels of the other folders are fetched when their tab is first shown.
const SshKeysPanel = lazyComponent(() => import('../admin/SshKeysPanel'), 'SshKeysPanel');
const CronJobsPanel = lazyComponent(() => import('../admin/CronJobsPanel'), 'CronJobsPanel');
const ServicesPanel = lazyComponent(() => import('../admin/ServicesPanel'), 'ServicesPanel');
const EnvironmentPanel = lazyComponent(() => import('../admin/EnvironmentPanel'), 'EnvironmentPanel');
const AiSettingsPanel = lazyComponent(() => import('../terminal/AiSettingsPanel'), 'AiSettingsPanel');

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
