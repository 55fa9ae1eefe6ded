import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';

export interface TerminalModules {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
}

let loading: Promise<TerminalModules> | null = null;

// The emulator and its fit add-on, fetched the first time a terminal is wanted (the main
// layout), not with the connection screen. One fetch serves every caller; a failed one is
// tried again on the next call.
export function loadTerminal(): Promise<TerminalModules> {
  loading ??= Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit')]).then(
    ([xterm, fit]) => ({ Terminal: xterm.Terminal, FitAddon: fit.FitAddon }),
    (e: unknown) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}
