// Readers of what "whoami; id; groups" and "ls -ld" print on the host, and of a refusal.

export interface UserIdentity {
  userName: string;
  idLine: string;
  groupsLine: string;
}

export function parseUserInfo(text: string): UserIdentity | null {
  if (text === '') return null;
  const lines = text.split('\n').filter((l) => l.trim() !== '');
  return { userName: lines[0] ?? 'unknown', idLine: lines[1] ?? '', groupsLine: lines[2] ?? '' };
}

// The numeric user id with its name, "1000(alice)", out of "uid=1000(alice) gid=...".
export function uidCell(idLine: string): string {
  const first = idLine.split(' ')[0]!;
  return first.replace('uid=', '');
}

export function privilegeBadge(identity: UserIdentity | null): 'ROOT PRIVILEGES' | 'STANDARD USER' {
  return identity && identity.groupsLine.includes('sudo') ? 'ROOT PRIVILEGES' : 'STANDARD USER';
}

export interface ItemMetadata {
  mode: string;
  owner: string;
  group: string;
  size: string;
  date: string;
}

// The path, from the ninth field on, is never read: it may hold blanks of its own.
export function parseLsLine(text: string): ItemMetadata | null {
  const parts = text.split(/\s+/).filter((p) => p !== '');
  if (parts.length < 9) return null;
  const [mode, , owner, group, size] = parts as [string, string, string, string, string];
  return { mode, owner, group, size, date: parts.slice(5, 8).join(' ') };
}

// A refused change fails with the host's error output; its first line that is not blank
// says why (sudo, for one, repeats itself for each command of the line).
export function firstLine(text: string): string {
  return text.split('\n').find((l) => l.trim() !== '') ?? text;
}
