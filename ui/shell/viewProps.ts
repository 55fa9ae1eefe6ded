import type { RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';

// What App hands each view that takes anything (every other view gets no properties).

export type TerminalLayout = 'side-by-side' | 'stacked';

export interface AnalyticsHubProps {
  user: string;
  ip: string;
  profileName: string;
}

export interface SmartTerminalProps {
  xtermRef: RefObject<Terminal | null>;
  onClose: () => void;
  layout: TerminalLayout;
  onLayoutChange: (layout: TerminalLayout) => void;
  // Successful main-session connections so far; a change tells the view that the shell
  // behind the main terminal is a new one (Reconnect).
  mainConnections?: number;
}

export interface AccessControlProps {
  isOpen: boolean;
  sessionId: string;
  onClose: () => void;
}

// Every settings panel gets these; only the sidebar customizer uses them.
export interface SettingsPanelProps {
  sidebarItems?: string[];
  setSidebarItems?: (items: string[]) => void;
}
