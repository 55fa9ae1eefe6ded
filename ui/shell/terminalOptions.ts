import type { ITerminalOptions } from '@xterm/xterm';

// The main terminal's options; everything else stays at the library's defaults.
export const MAIN_TERMINAL_OPTIONS: ITerminalOptions = {
  cursorBlink: true,
  fontFamily: 'JetBrains Mono, monospace',
  fontSize: 14,
  theme: {
    background: '#0b0e14',
    foreground: '#4af626',
    cursor: '#4af626',
    selectionBackground: '#1c2230',
  },
};
