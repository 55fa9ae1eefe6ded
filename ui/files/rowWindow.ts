// Which rows of a long listing are in the list's box (plus a margin), so that a folder of
// thousands of entries renders a few dozen elements. Rows have a fixed height per view.
import { useLayoutEffect, useRef, useState } from 'react';

export const LIST_ROW_PX = 30;
export const GRID_ROW_PX = 96;
export const GRID_MIN_COLUMN_PX = 100;
const GRID_GAP_PX = 8;
const GRID_PADDING_PX = 8;
const MARGIN_ROWS = 10;
// Before the first layout (and where there is none) the box counts as this high.
const FALLBACK_HEIGHT_PX = 800;

export interface RowWindow {
  first: number;
  end: number;
  before: number;
  after: number;
}

export function gridColumns(width: number): number {
  const inner = width - 2 * GRID_PADDING_PX;
  return Math.max(1, Math.floor((inner + GRID_GAP_PX) / (GRID_MIN_COLUMN_PX + GRID_GAP_PX)));
}

// The slice [first, end) of `count` items laid out `columns` to a row of `rowPx` pixels, for
// a box scrolled `scrollTop` pixels past the rows' start and `height` pixels high.
export function rowWindow(count: number, columns: number, rowPx: number, scrollTop: number, height: number): RowWindow {
  const lines = Math.ceil(count / columns);
  const firstLine = Math.max(0, Math.floor(scrollTop / rowPx) - MARGIN_ROWS);
  const endLine = Math.min(lines, Math.ceil((scrollTop + height) / rowPx) + MARGIN_ROWS);
  return {
    first: Math.min(count, firstLine * columns),
    end: Math.min(count, endLine * columns),
    before: firstLine * rowPx,
    after: Math.max(0, lines - endLine) * rowPx,
  };
}

export function useRowWindow(count: number, viewMode: 'list' | 'grid') {
  const listRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ top: 0, height: 0, width: 0 });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const measure = () => {
      const rows = list.querySelector<HTMLElement>('.file-rows');
      const offset = rows ? rows.offsetTop : 0;
      setBox({ top: Math.max(0, list.scrollTop - offset), height: list.clientHeight, width: list.clientWidth });
    };
    measure();
    list.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(list);
    return () => {
      list.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, []);

  const columns = viewMode === 'grid' ? gridColumns(box.width) : 1;
  const rowPx = viewMode === 'grid' ? GRID_ROW_PX : LIST_ROW_PX;
  const w = rowWindow(count, columns, rowPx, box.top, box.height || FALLBACK_HEIGHT_PX);
  return { listRef, rows: [w.first, w.end] as const, before: w.before, after: w.after, columns };
}
