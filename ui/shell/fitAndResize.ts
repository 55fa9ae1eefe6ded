import type { FitAddon } from '@xterm/addon-fit';
import { callCommand, errorText } from '../bridge';
import { MAIN_SESSION_ID } from './session';

// What fitting needs of the terminal that the add-on was loaded into. The add-on keeps it in
// a private field; the terminal's element sits in the box that it is fitted to.
interface Fitted {
  element?: HTMLElement;
  buffer: { active: { viewportY: number; baseY: number } };
  scrollToBottom(): void;
  // The emulator's measured cell: the add-on reads the same private field.
  _core?: { _renderService?: { dimensions?: { css?: { cell?: { height?: number } } } } };
}

function terminalOf(addon: FitAddon): Fitted | undefined {
  return (addon as unknown as { _terminal?: Fitted })._terminal;
}

const usable = (n: unknown): n is number => typeof n === 'number' && !Number.isNaN(n) && n > 0;

// Whether the box holds less than one text row, measured as the add-on measures it. While a
// drawer is opening its box can be a few pixels high: the add-on would still propose one row.
function shorterThanARow(term: Fitted, box: HTMLElement): boolean {
  const rowHeight = term._core?._renderService?.dimensions?.css?.cell?.height;
  if (!usable(rowHeight) || !term.element) return false;
  const padding = getComputedStyle(term.element);
  const px = (value: string) => parseInt(value) || 0;
  const height = px(getComputedStyle(box).height) - px(padding.paddingTop) - px(padding.paddingBottom);
  return height < rowHeight;
}

// Fits a terminal to its box and tells the host the new size. A box of no width or height
// (hidden, or squeezed to 0 px), or shorter than one row, is left alone: the add-on would
// propose one row, and the host's terminal would shrink to it. A terminal that showed its
// last line still shows it after the fit, so output that follows is in view. A throw is
// written as a warning after `failure`.
export function fitAndResize(
  addon: FitAddon | null | undefined,
  sessionId: string = MAIN_SESSION_ID,
  failure = 'Terminal fit failed:',
): void {
  if (!addon) return;
  try {
    const term = terminalOf(addon);
    const box = term?.element?.parentElement ?? null;
    if (box && (box.clientWidth === 0 || box.clientHeight === 0 || shorterThanARow(term!, box))) return;
    const view = term?.buffer.active;
    const atLastLine = view !== undefined && view.viewportY >= view.baseY;
    addon.fit();
    if (atLastLine) term!.scrollToBottom();
    const size = addon.proposeDimensions();
    if (!size || !usable(size.cols) || !usable(size.rows)) return;
    callCommand('resize_terminal', { sessionId, cols: size.cols, rows: size.rows }).catch((e) =>
      console.error('[terminal] resize failed:', errorText(e)),
    );
  } catch (e) {
    console.warn(failure, e);
  }
}
