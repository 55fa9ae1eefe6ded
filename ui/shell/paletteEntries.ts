import type { LucideIcon } from 'lucide-react';
import LayoutDashboard from 'lucide-react/icons/layout-dashboard';
import FolderOpen from 'lucide-react/icons/folder-open';
import TerminalIcon from 'lucide-react/icons/terminal';
import Monitor from 'lucide-react/icons/monitor';
import Cpu from 'lucide-react/icons/cpu';
import Network from 'lucide-react/icons/network';
import ScrollText from 'lucide-react/icons/scroll-text';
import CodeXml from 'lucide-react/icons/code-xml';
import Settings from 'lucide-react/icons/settings';
import LogOut from 'lucide-react/icons/log-out';

export type PaletteAction = 'setView' | 'disconnect';

export interface PaletteEntry {
  id: string;
  name: string;
  desc: string;
  icon: LucideIcon;
  group: string;
  action: PaletteAction;
  value?: string;
}

// The palette's fixed list; it is not the view table (four views are reached only through
// the sidebar, and the palette also disconnects).
export const PALETTE_ENTRIES: readonly PaletteEntry[] = [
  { id: 'nav-dashboard', name: 'Dashboard', desc: 'System overview & stats', icon: LayoutDashboard, group: 'Navigate', action: 'setView', value: 'dashboard' },
  { id: 'nav-files', name: 'File Explorer', desc: 'Browse local & remote files', icon: FolderOpen, group: 'Navigate', action: 'setView', value: 'files' },
  { id: 'nav-terminal', name: 'Smart Terminal', desc: 'AI-powered terminal', icon: TerminalIcon, group: 'Navigate', action: 'setView', value: 'terminal' },
  { id: 'nav-termhub', name: 'TermHub', desc: 'Multi-server terminals', icon: Monitor, group: 'Navigate', action: 'setView', value: 'termhub' },
  { id: 'nav-processes', name: 'Process Manager', desc: 'View & kill remote processes', icon: Cpu, group: 'Navigate', action: 'setView', value: 'processes' },
  { id: 'nav-ports', name: 'Port Scanner', desc: 'Discover open ports', icon: Network, group: 'Navigate', action: 'setView', value: 'ports' },
  { id: 'nav-logs', name: 'Log Viewer', desc: 'Tail remote log files', icon: ScrollText, group: 'Navigate', action: 'setView', value: 'logs' },
  { id: 'nav-snippets', name: 'Snippets', desc: 'Saved command snippets', icon: CodeXml, group: 'Navigate', action: 'setView', value: 'snippets' },
  { id: 'nav-settings', name: 'Settings', desc: 'Configure app, AI & sidebar', icon: Settings, group: 'Navigate', action: 'setView', value: 'settings' },
  { id: 'act-disconnect', name: 'Disconnect', desc: 'Close SSH session', icon: LogOut, group: 'Actions', action: 'disconnect' },
];

export interface PaletteView {
  groups: { group: string; entries: PaletteEntry[] }[];
  // The shown entries in display order; `selected` indexes this list.
  shown: PaletteEntry[];
  selected: number;
}

// What the palette shows for a query: the matching entries grouped in order of first
// appearance, and the selection kept within them.
export function paletteView(query: string, selected: number, entries: readonly PaletteEntry[] = PALETTE_ENTRIES): PaletteView {
  const q = query.toLowerCase();
  const matching =
    query.trim() === ''
      ? [...entries]
      : entries.filter((e) => [e.name, e.desc, e.group].some((t) => t.toLowerCase().includes(q)));
  const groups: PaletteView['groups'] = [];
  for (const e of matching) {
    const g = groups.find((x) => x.group === e.group);
    if (g) g.entries.push(e);
    else groups.push({ group: e.group, entries: [e] });
  }
  const shown = groups.flatMap((g) => g.entries);
  const clamped = selected >= shown.length ? Math.max(shown.length - 1, 0) : Math.max(selected, 0);
  return { groups, shown, selected: clamped };
}
