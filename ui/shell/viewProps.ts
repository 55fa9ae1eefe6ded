import type { ViewEntry } from './viewTable';

export type TerminalLayout = 'side-by-side' | 'stacked';

// Every settings panel gets these; only the sidebar customizer uses them.
export interface SettingsPanelProps {
  views?: readonly ViewEntry[];
  sidebarItems?: string[];
  setSidebarItems?: (items: string[]) => void;
}
