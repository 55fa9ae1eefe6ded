import type { FitAddon } from '@xterm/addon-fit';
import { callCommand, errorText } from '../bridge';
import { MAIN_SESSION_ID } from './session';

// The add-on keeps its terminal in a private field; the terminal's element sits in the box
// that it is fitted to.
function boxOf(addon: FitAddon): HTMLElement | null {
  const terminal = (addon as unknown as { _terminal?: { element?: HTMLElement } })._terminal;
  return terminal?.element?.parentElement ?? null;
}

const usable = (n: unknown): n is number => typeof n === 'number' && !Number.isNaN(n) && n > 0;

// Fits a terminal to its box and tells the host the new size. A box of no width or height
// (hidden, or squeezed to 0 px) is left alone: the add-on would propose one row, and the
// host's terminal would shrink to it. A throw is written as a warning after `failure`.
export function fitAndResize(
  addon: FitAddon | null | undefined,
  sessionId: string = MAIN_SESSION_ID,
  failure = 'Terminal fit failed:',
): void {
  if (!addon) return;
  try {
    const box = boxOf(addon);
    if (box && (box.clientWidth === 0 || box.clientHeight === 0)) return;
    addon.fit();
    const size = addon.proposeDimensions();
    if (!size || !usable(size.cols) || !usable(size.rows)) return;
    callCommand('resize_terminal', { sessionId, cols: size.cols, rows: size.rows }).catch((e) =>
      console.error('[terminal] resize failed:', errorText(e)),
    );
  } catch (e) {
    console.warn(failure, e);
  }
}
