import { useCallback, useEffect, useState, type RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';
import { splitShare } from './split';
import type { TerminalLayout } from './viewProps';

// Where the main terminal sits: the drawer open or closed, and beside the Smart Terminal its
// layout and its share of the main area. The share follows the pointer from a press on the
// bar (`startDrag`) until the release. Every change that can move the terminal's box refits it
// once the drawer has settled.
export function useTerminalPlacement(
  connected: boolean,
  view: string,
  mainRef: RefObject<HTMLDivElement | null>,
  xtermRef: RefObject<Terminal | null>,
  refit: () => void,
) {
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [layout, setLayout] = useState<TerminalLayout>('side-by-side');
  const [splitPercent, setSplitPercent] = useState(50);
  const [dragging, setDragging] = useState(false);
  const startDrag = useCallback(() => setDragging(true), []);

  useEffect(() => {
    if (!connected || !drawerOpen || !xtermRef.current) return;
    setTimeout(refit, 300);
  }, [drawerOpen, connected, view, layout, splitPercent, refit, xtermRef]);

  useEffect(() => {
    if (!dragging) return;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = layout === 'stacked' ? 'row-resize' : 'col-resize';
    body.userSelect = 'none';
    const move = (e: MouseEvent) => {
      const box = mainRef.current?.getBoundingClientRect();
      if (box) setSplitPercent(splitShare(layout, { x: e.clientX, y: e.clientY }, box));
    };
    const up = () => {
      setDragging(false);
      setTimeout(refit, 50);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
  }, [dragging, layout, mainRef, refit]);

  return { drawerOpen, setDrawerOpen, layout, setLayout, splitPercent, dragging, startDrag };
}
