// Pure rules of a file pane: paths, breadcrumbs, sizes and which rows show in what order.
// "/" is the only separator, on this machine and on the host; "\" is a plain character of
// a Linux name. The local pane's pseudo-path DRIVES stands for the list of mount points.
import type { FileEntry } from '../bridge';

export type PaneMode = 'sftp' | 'local';

export const DRIVES = 'DRIVES';

export interface Breadcrumb {
  label: string;
  path: string;
}

export type SortKey = 'name' | 'size';

export interface SortConfig {
  key: SortKey;
  dir: 'asc' | 'desc';
}

export function joinPanePath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

// A name the host listed becomes part of a path only when it names one entry of its folder:
// "../x" or "a/b" joined to a folder would point outside it (the native side's own check
// for the names of a folder transfer gives the same text).
export function unsafeHostNameText(name: string): string | null {
  if (name === '' || name === '.' || name === '..' || name.includes('/') || name.includes('\0'))
    return `Unsafe name from the host: ${name}`;
  return null;
}

// A name that is not UTF-8 reaches the page with U+FFFD in place of its bad bytes, so its
// path names another file, or none: such a row is shown, never acted on.
export function invalidNameText(entry: { name: string; path: string }): string | null {
  if (entry.name.includes('\uFFFD') || entry.path.includes('\uFFFD'))
    return `This name is not valid UTF-8 and cannot be used safely: ${entry.name}`;
  return null;
}

// Why no operation may act on a row, or null when any may: a host's row is reached by its
// folder and name, so that name must be one entry of the folder as well.
export function rowRefusal(entry: { name: string; path: string }, mode: PaneMode): string | null {
  return invalidNameText(entry) ?? (mode === 'sftp' ? unsafeHostNameText(entry.name) : null);
}

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB'];

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '--';
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const rounded = Math.round((bytes / 1024 ** unit) * 10) / 10;
  return `${rounded} ${SIZE_UNITS[unit]}`;
}

function parts(path: string): string[] {
  return path.split('/').filter((p) => p !== '');
}

export function buildBreadcrumbs(path: string, mode: PaneMode): Breadcrumb[] {
  const computer = { label: 'Computer', path: DRIVES };
  if (path === '' || path === DRIVES) return [computer];
  const crumbs: Breadcrumb[] = mode === 'local' ? [computer] : [];
  crumbs.push({ label: '/', path: '/' });
  const so_far: string[] = [];
  for (const part of parts(path)) {
    so_far.push(part);
    crumbs.push({ label: part, path: '/' + so_far.join('/') });
  }
  return crumbs;
}

// The folder above `path`, or null where there is nothing above (the drive list, the root).
export function goUpPath(path: string, mode: PaneMode): string | null {
  if (path === '' || path === DRIVES) return null;
  const rest = parts(path);
  if (rest.length === 0) return mode === 'local' ? DRIVES : null;
  return '/' + rest.slice(0, -1).join('/');
}

// What an Enter in the path field leads to: the typed text, or the top of the pane's tree
// for an empty field (the host has no "empty" folder to list).
export function typedPath(text: string, mode: PaneMode): string {
  if (text !== '') return text;
  return mode === 'local' ? DRIVES : '/';
}

const collator = new Intl.Collator(undefined);

export function visibleEntries(entries: FileEntry[], sort: SortConfig, searchText: string): FileEntry[] {
  const needle = searchText.toLowerCase();
  const kept = needle === '' ? entries : entries.filter((e) => e.name.toLowerCase().includes(needle));
  const sign = sort.dir === 'desc' ? -1 : 1;
  const compare =
    sort.key === 'size'
      ? (a: FileEntry, b: FileEntry) => sign * ((a.size ?? 0) - (b.size ?? 0))
      : (a: FileEntry, b: FileEntry) => sign * collator.compare(a.name.toLowerCase(), b.name.toLowerCase());
  // Array.prototype.sort is stable, so equal entries keep the listing's order.
  const folders = kept.filter((e) => e.is_dir).sort(compare);
  const files = kept.filter((e) => !e.is_dir).sort(compare);
  return [...folders, ...files];
}

export function nextSort(current: SortConfig, key: SortKey): SortConfig {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: 'asc' };
}

export function footerText(
  selected: FileEntry | null,
  searchText: string,
  visibleCount: number,
  entryCount: number,
): { selected: string | null; count: string } {
  if (selected) return { selected: selected.name, count: selected.is_dir ? '' : `· ${formatSize(selected.size)}` };
  if (searchText !== '') return { selected: null, count: `${visibleCount} matches` };
  return { selected: null, count: `${entryCount} items` };
}
