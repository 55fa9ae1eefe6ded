import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';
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
import { lazyComponent } from './lazyComponent';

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

export interface ViewEntry {
  id: ViewId;
  label: string;
  icon: LucideIcon;
  // Given the properties that App passes for this id (viewProps.ts).
  component: ComponentType<any>;
}

// Each view's module is fetched when the view is first rendered, so the connection screen
// loads none of them.
const FileExplorerView = lazyComponent(() => import('../files/FileExplorerView'), 'default');
const AccessControlPanel = lazyComponent(() => import('../files/AccessControlPanel'), 'default');
const SmartTerminalView = lazyComponent(() => import('../terminal/SmartTerminalView'), 'SmartTerminalView');
const TermHubView = lazyComponent(() => import('../terminal/TermHubView'), 'TermHubView');
const AnalyticsHubView = lazyComponent(() => import('../monitoring/AnalyticsHubView'), 'default');
const ProcessManagerView = lazyComponent(() => import('../monitoring/ProcessManagerView'), 'default');
const PortScannerView = lazyComponent(() => import('../monitoring/PortScannerView'), 'default');
const LogViewerView = lazyComponent(() => import('../monitoring/LogViewerView'), 'default');
const SnippetsView = lazyComponent(() => import('../admin/SnippetsView'), 'SnippetsView');
const DockerManagerView = lazyComponent(() => import('../admin/DockerManagerView'), 'DockerManagerView');
const FirewallView = lazyComponent(() => import('../admin/FirewallView'), 'FirewallView');
const SystemUpdatesView = lazyComponent(() => import('../admin/SystemUpdatesView'), 'SystemUpdatesView');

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
  { id: 'permissions', label: 'Access Control', icon: ShieldCheck, component: AccessControlPanel },
];

export const VIEW_IDS: readonly string[] = VIEW_TABLE.map((v) => v.id);
