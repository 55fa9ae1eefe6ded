import { createContext, useContext, type RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';
import type { TerminalLayout } from './viewProps';

// What the views know of the connected host and of the main layout around them. App
// provides it while "main-session" is connected.
export interface MainSession {
  sessionId: string;
  user: string;
  ip: string;
  profileName: string;
  // Successful main-session connections so far; a change tells a view that the shell behind
  // the main terminal is a new one (Reconnect).
  connections: number;
  // The main terminal, once its module has loaded.
  xtermRef: RefObject<Terminal | null>;
  // The view on screen, and the way back to the dashboard.
  activeView: string;
  closeView: () => void;
  layout: TerminalLayout;
  setLayout: (layout: TerminalLayout) => void;
}

const MainSessionContext = createContext<MainSession | null>(null);

export const MainSessionProvider = MainSessionContext.Provider;

export function useMainSession(): MainSession {
  const session = useContext(MainSessionContext);
  if (!session) throw new Error('useMainSession is used outside the main layout');
  return session;
}
