import { useCallback, useState } from 'react';
import type { ViewEntry } from './viewTable';

// The page's one stored setting: the ids of the views pinned to the sidebar.
export const SIDEBAR_STORAGE_KEY = 'sidebarItems';

// The stored list as it stands (its elements unchecked), or every view of the table when
// there is no usable non-empty array.
export function readSidebarItems(views: readonly ViewEntry[], storage: Pick<Storage, 'getItem'> = localStorage): string[] {
  try {
    const text = storage.getItem(SIDEBAR_STORAGE_KEY);
    if (text) {
      const value: unknown = JSON.parse(text);
      if (Array.isArray(value) && value.length > 0) return value as string[];
    }
  } catch {
    // Not JSON, or storage refused: the default below.
  }
  return views.map((v) => v.id);
}

export function writeSidebarItems(items: string[], storage: Pick<Storage, 'setItem'> = localStorage) {
  try {
    storage.setItem(SIDEBAR_STORAGE_KEY, JSON.stringify(items));
  } catch (e) {
    console.error('[sidebar] storing the pinned views failed:', e);
  }
}

// The list after a click on view v's card: unpinning keeps the others in their stored order
// and never empties the list; pinning rebuilds it in table order, without unknown ids.
export function toggleSidebarItem(items: readonly string[], v: string, views: readonly ViewEntry[]): string[] {
  if (items.includes(v)) return items.length > 1 ? items.filter((id) => id !== v) : [...items];
  return views.map((e) => e.id as string).filter((id) => id === v || items.includes(id));
}

// The pinned views as App's state: read once, stored on every change.
export function usePinnedViews(views: readonly ViewEntry[]) {
  const [items, setItemsState] = useState<string[]>(() => readSidebarItems(views));
  const setItems = useCallback((next: string[]) => {
    setItemsState(next);
    writeSidebarItems(next);
  }, []);
  return [items, setItems] as const;
}
