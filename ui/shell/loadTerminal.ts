import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import type { SessionAddon } from './sessionAddon';

export interface TerminalModules {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
  SessionAddon: typeof SessionAddon;
}

let loading: Promise<TerminalModules> | null = null;

// The emulator, its fit add-on and the session add-on, fetched the first time a terminal is
// wanted (the main layout), not with the connection screen. One fetch serves every caller; a failed one is
// tried again on the next call.
export function loadTerminal(): Promise<TerminalModules> {
  loading ??= Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit'), import('./sessionAddon')]).then(
    ([xterm, fit, session]) => ({ Terminal: xterm.Terminal, FitAddon: fit.FitAddon, SessionAddon: session.SessionAddon }),
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}
