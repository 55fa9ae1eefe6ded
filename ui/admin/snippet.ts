// One library entry. Entries are used as stored: any key may be missing or not text, and
// further keys are kept through an edit.
export type Snippet = Record<string, unknown> & {
  id?: unknown;
  name?: unknown;
  command?: unknown;
  description?: unknown;
  category?: unknown;
};
