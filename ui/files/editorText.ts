// How the editor turns a file's bytes into text and back without changing bytes the user
// did not edit: a leading BOM is remembered and written back, text that is not UTF-8 is
// shown read-only, and line endings that the editor would make uniform are pointed out.
export const EDITOR_SIZE_LIMIT = 10 * 1024 * 1024;

const LANGUAGES: Record<string, string> = {
  js: 'javascript',
  jsx: 'javascript',
  ts: 'typescript',
  tsx: 'typescript',
  json: 'json',
  html: 'html',
  css: 'css',
  md: 'markdown',
  py: 'python',
  rs: 'rust',
  sh: 'shell',
  env: 'shell',
  conf: 'ini',
  yaml: 'yaml',
  yml: 'yaml',
  xml: 'xml',
};

export function languageOf(name: string): string {
  const dot = name.lastIndexOf('.');
  const ending = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return Object.hasOwn(LANGUAGES, ending) ? LANGUAGES[ending]! : 'plaintext';
}

export interface DecodedText {
  text: string;
  bom: boolean;
  // Not valid UTF-8: shown with replacement characters and never written back.
  readOnly: boolean;
  // CRLF and LF mixed, or a CR alone: the editor keeps one kind of line end.
  mixedLineEnds: boolean;
}

export function decodeFile(bytes: ArrayLike<number>): DecodedText {
  const data = Uint8Array.from(bytes as ArrayLike<number>);
  const bom = data.length >= 3 && data[0] === 0xef && data[1] === 0xbb && data[2] === 0xbf;
  const body = bom ? data.subarray(3) : data;
  let text: string;
  let readOnly = false;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(body);
  } catch {
    text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(body);
    readOnly = true;
  }
  return { text, bom, readOnly, mixedLineEnds: hasMixedLineEnds(text) };
}

function hasMixedLineEnds(text: string): boolean {
  const crlf = (text.match(/\r\n/g) ?? []).length;
  const cr = (text.match(/\r/g) ?? []).length;
  const lf = (text.match(/\n/g) ?? []).length;
  if (cr > crlf) return true;
  return crlf > 0 && lf > crlf;
}

export function encodeText(text: string, bom: boolean): number[] {
  const body = new TextEncoder().encode(text);
  if (!bom) return Array.from(body);
  const withBom = new Uint8Array(body.length + 3);
  withBom.set([0xef, 0xbb, 0xbf]);
  withBom.set(body, 3);
  return Array.from(withBom);
}

export function sameBytes(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The ordinary write's failure texts that mean "not allowed", for which a write through
// sudo is offered.
export function isPermissionFailure(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes('permission denied') || lower.includes('code: 3') || lower.includes('access');
}
