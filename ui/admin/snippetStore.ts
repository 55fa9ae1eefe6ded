// The JSON form of "snippets.json": the native side only reads and writes its text, the
// snippets view owns what it means.
import { BUILTIN_SNIPPETS } from './builtinSnippets';
import type { Snippet } from './snippet';

export type { Snippet };

export type SnippetField = 'id' | 'name' | 'command' | 'description';

// A missing or non-text field reads as empty, so that no entry can make the view throw.
export function snippetText(entry: Snippet, field: SnippetField): string {
  const v = entry[field];
  return typeof v === 'string' ? v : '';
}

export function snippetCategory(entry: Snippet): string {
  return typeof entry.category === 'string' ? entry.category : 'General';
}

// What the loaded text means for the view:
// - 'list': the stored entries;
// - 'seed': nothing stored yet (empty text or empty array): the built-ins, saved at once;
// - 'unreadable': the built-ins on screen, and the file is left alone until the user agrees
//   to replace it.
export type LoadedLibrary =
  | { kind: 'list'; list: Snippet[] }
  | { kind: 'seed'; list: Snippet[] }
  | { kind: 'unreadable'; list: Snippet[] };

export function builtinCopy(): Snippet[] {
  return BUILTIN_SNIPPETS.map((s) => ({ ...s }));
}

export function readLibrary(text: string | null): LoadedLibrary {
  if (text === null) return { kind: 'unreadable', list: builtinCopy() };
  if (text.trim() === '') return { kind: 'seed', list: builtinCopy() };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: 'unreadable', list: builtinCopy() };
  }
  if (!Array.isArray(value)) return { kind: 'unreadable', list: builtinCopy() };
  if (value.length === 0) return { kind: 'seed', list: builtinCopy() };
  if (!value.every((e) => e !== null && typeof e === 'object' && !Array.isArray(e)))
    return { kind: 'unreadable', list: builtinCopy() };
  return { kind: 'list', list: value as Snippet[] };
}

export function libraryText(list: readonly Snippet[]): string {
  return JSON.stringify(list, null, 2);
}

// The category bar: "All", then each category in the order of its first entry.
export function categoryBar(list: readonly Snippet[]): string[] {
  const seen = new Set<string>();
  for (const s of list) seen.add(snippetCategory(s));
  return ['All', ...seen];
}

export function inCategory(list: readonly Snippet[], category: string): Snippet[] {
  return category === 'All' ? [...list] : list.filter((s) => snippetCategory(s) === category);
}

export interface SnippetForm {
  name: string;
  command: string;
  description: string;
  category: string;
}

export const EMPTY_FORM: SnippetForm = { name: '', command: '', description: '', category: 'General' };

export function formOf(entry: Snippet): SnippetForm {
  return {
    name: snippetText(entry, 'name'),
    command: snippetText(entry, 'command'),
    description: snippetText(entry, 'description'),
    category: snippetCategory(entry),
  };
}

// A new entry's keys stand in the order name, command, description, category, id.
export function newSnippet(form: SnippetForm, now: number): Snippet {
  return { ...form, id: String(now) };
}

// An edit keeps the entry's key order, its id and any further keys.
export function editSnippet(list: readonly Snippet[], id: string, form: SnippetForm): Snippet[] {
  return list.map((s) => (snippetText(s, 'id') === id ? { ...s, ...form } : s));
}
