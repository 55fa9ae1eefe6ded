// The composition root: the view folders contribute their views and settings panels here,
// and main.tsx hands both tables to the shell, which knows none of them by name.
import LayoutDashboard from 'lucide-react/icons/layout-dashboard';
import FolderOpen from 'lucide-react/icons/folder-open';
import TerminalIcon from 'lucide-react/icons/terminal';
import Monitor from 'lucide-react/icons/monitor';
import Cpu from 'lucide-react/icons/cpu';
import Network from 'lucide-react/icons/network';
import ScrollText from 'lucide-react/icons/scroll-text';
import CodeXml from 'lucide-react/icons/code-xml';
import Box from 'lucide-react/icons/box';
import Shield from 'lucide-react/icons/shield';
import PackageOpen from 'lucide-react/icons/package-open';
import ShieldCheck from 'lucide-react/icons/shield-check';
import Settings2 from 'lucide-react/icons/settings-2';
import ListTree from 'lucide-react/icons/list-tree';
import Key from 'lucide-react/icons/key';
import Clock from 'lucide-react/icons/clock';
import Database from 'lucide-react/icons/database';
import { lazyComponent } from './shell/lazyComponent';
import { SidebarCustomizer } from './shell/SidebarCustomizer';
import type { SettingsTab } from './shell/settingsTabs';
import type { ViewEntry } from './shell/viewTable';

// Each view's module is fetched when the view is first rendered, so the connection screen
// loads none of them.
const FileExplorerView = lazyComponent(() => import('./files/FileExplorerView'), 'default');
const AccessControlView = lazyComponent(() => import('./files/AccessControlPanel'), 'AccessControlView');
const SmartTerminalView = lazyComponent(() => import('./terminal/SmartTerminalView'), 'SmartTerminalView');
const TermHubView = lazyComponent(() => import('./terminal/TermHubView'), 'TermHubView');
const AnalyticsHubView = lazyComponent(() => import('./monitoring/AnalyticsHubView'), 'default');
const ProcessManagerView = lazyComponent(() => import('./monitoring/ProcessManagerView'), 'default');
const PortScannerView = lazyComponent(() => import('./monitoring/PortScannerView'), 'default');
const LogViewerView = lazyComponent(() => import('./monitoring/LogViewerView'), 'default');
const SnippetsView = lazyComponent(() => import('./admin/SnippetsView'), 'SnippetsView');
const DockerManagerView = lazyComponent(() => import('./admin/DockerManagerView'), 'DockerManagerView');
const FirewallView = lazyComponent(() => import('./admin/FirewallView'), 'FirewallView');
const SystemUpdatesView = lazyComponent(() => import('./admin/SystemUpdatesView'), 'SystemUpdatesView');

// The twelve switchable views, in sidebar and customizer order.
export const VIEW_TABLE: readonly ViewEntry[] = [
  { id: 'dashboard', label: 'Analytics Hub', icon: LayoutDashboard, component: AnalyticsHubView },
  { id: 'files', label: 'File Explorer', icon: FolderOpen, component: FileExplorerView },
  { id: 'terminal', label: 'Smart Terminal', icon: TerminalIcon, component: SmartTerminalView },
  { id: 'termhub', label: 'TermHub', icon: Monitor, component: TermHubView },
  { id: 'processes', label: 'Process Manager', icon: Cpu, component: ProcessManagerView },
  { id: 'ports', label: 'Port Scanner', icon: Network, component: PortScannerView },
  { id: 'logs', label: 'Log Viewer', icon: ScrollText, component: LogViewerView },
  { id: 'snippets', label: 'Snippets', icon: CodeXml, component: SnippetsView },
  { id: 'docker', label: 'Docker Manager', icon: Box, component: DockerManagerView },
  { id: 'ufw', label: 'Firewall (UFW)', icon: Shield, component: FirewallView },
  { id: 'apt', label: 'System Updates', icon: PackageOpen, component: SystemUpdatesView },
  { id: 'permissions', label: 'Access Control', icon: ShieldCheck, component: AccessControlView },
];

// The panels are fetched when their tab is first shown.
const SshKeysPanel = lazyComponent(() => import('./admin/SshKeysPanel'), 'SshKeysPanel');
const CronJobsPanel = lazyComponent(() => import('./admin/CronJobsPanel'), 'CronJobsPanel');
const ServicesPanel = lazyComponent(() => import('./admin/ServicesPanel'), 'ServicesPanel');
const EnvironmentPanel = lazyComponent(() => import('./admin/EnvironmentPanel'), 'EnvironmentPanel');
const AiSettingsPanel = lazyComponent(() => import('./terminal/AiSettingsPanel'), 'AiSettingsPanel');

// The settings frame's tabs, in order.
export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'app', label: 'App & AI Config', icon: Settings2, component: AiSettingsPanel },
  { id: 'sidebar', label: 'Sidebar Layout', icon: ListTree, component: SidebarCustomizer },
  { id: 'ssh', label: 'SSH Keys', icon: Key, component: SshKeysPanel },
  { id: 'cron', label: 'Cron Jobs', icon: Clock, component: CronJobsPanel },
  { id: 'services', label: 'Services', icon: Cpu, component: ServicesPanel },
  { id: 'env', label: 'Environment', icon: Database, component: EnvironmentPanel },
];
