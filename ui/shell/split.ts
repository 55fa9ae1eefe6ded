import type { TerminalLayout } from './viewProps';

export const SPLIT_MIN = 20;
export const SPLIT_MAX = 80;

// The terminal's share of the main area for a pointer at (x, y), kept within 20 to 80 %.
export function splitShare(
  layout: TerminalLayout,
  pointer: { x: number; y: number },
  box: { left: number; top: number; width: number; height: number },
): number {
  const share =
    layout === 'stacked' ? ((pointer.y - box.top) / box.height) * 100 : ((pointer.x - box.left) / box.width) * 100;
  if (Number.isNaN(share)) return SPLIT_MIN;
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, share));
}
