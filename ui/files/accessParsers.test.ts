import { describe, expect, it } from 'vitest';
import { parseLsLine, parseUserInfo, privilegeBadge, uidCell } from './accessParsers';

import lsLd from './fixtures/ls-ld.txt?raw';
import whoamiIdGroups from './fixtures/whoami-id-groups.txt?raw';

const fixtures = { 'ls-ld.txt': lsLd, 'whoami-id-groups.txt': whoamiIdGroups };
const fixture = (name: keyof typeof fixtures) => fixtures[name];

describe('the identity of "whoami; id; groups"', () => {
  it('reads the three lines captured from the test host', () => {
    const identity = parseUserInfo(fixture('whoami-id-groups.txt'));
    expect(identity).toEqual({
      userName: 'quorlex-user',
      idLine: 'uid=1001(quorlex-user) gid=1001(quorlex-user) groups=1001(quorlex-user)',
      groupsLine: 'quorlex-user',
    });
    expect(uidCell(identity!.idLine)).toBe('1001(quorlex-user)');
    expect(privilegeBadge(identity)).toBe('STANDARD USER');
  });

  it.each([
    ['', null],
    ['\n  \nbob\n', { userName: 'bob', idLine: '', groupsLine: '' }],
    ['  \n', { userName: 'unknown', idLine: '', groupsLine: '' }],
  ])('reads %j', (text, want) => expect(parseUserInfo(text)).toEqual(want));

  it.each([
    ['alice adm sudo', 'ROOT PRIVILEGES'],
    ['alice sudoers', 'ROOT PRIVILEGES'],
    ['alice wheel', 'STANDARD USER'],
  ])('groups %j give %s', (groupsLine, badge) =>
    expect(privilegeBadge({ userName: 'alice', idLine: '', groupsLine })).toBe(badge),
  );
  it('no identity is a standard user', () => expect(privilegeBadge(null)).toBe('STANDARD USER'));
});

describe('the metadata of an "ls -ld" line', () => {
  const [device, longIso, plain, blanks] = fixture('ls-ld.txt').split('\n') as [string, string, string, string];
  it.each([
    // A device shows its major number where the size stands; the date starts one field early.
    [device, { mode: 'crw-rw-rw-', owner: 'root', group: 'root', size: '1,', date: '3 Dec 15' }],
    [plain, { mode: '-rw-r--r--', owner: 'root', group: 'root', size: '1436', date: expect.stringMatching(/^\w{3} +\d+ [\d:]+$/) }],
    [blanks, { mode: 'drwxr-xr-x', owner: 'quorlex-user', group: 'quorlex-user', size: '4096', date: expect.stringMatching(/^\w{3} \d+ [\d:]+$/) }],
  ])('%s', (line, want) => expect(parseLsLine(line + '\n')).toEqual(want));

  // A long ISO date has one field less, so its line is too short to read.
  it.each(['', 'ls: cannot access', longIso])('%j gives no fields', (line) =>
    expect(parseLsLine(line)).toBeNull(),
  );
});
