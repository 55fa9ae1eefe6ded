import { describe, expect, it } from 'vitest';
import type { FileEntry } from '../bridge';
import {
  buildBreadcrumbs,
  footerText,
  formatSize,
  goUpPath,
  joinPanePath,
  nextSort,
  rowRefusal,
  typedPath,
  visibleEntries,
} from './paneModel';

const entry = (name: string, is_dir: boolean, size = 0): FileEntry => ({ name, path: `/x/${name}`, is_dir, size });

describe('joinPanePath', () => {
  it.each([
    ['/home/u', 'a.txt', '/home/u/a.txt'],
    ['/', 'etc', '/etc'],
    ['/mnt/data/', 'f', '/mnt/data/f'],
    ['/home/u', 'back\\slash', '/home/u/back\\slash'],
    ['/home/we\\ird', 'f', '/home/we\\ird/f'],
  ])('%s + %s', (folder, name, want) => expect(joinPanePath(folder, name)).toBe(want));
});

describe('formatSize', () => {
  it.each([
    [0, '--'],
    [undefined, '--'],
    [1, '1 Bytes'],
    [1000, '1000 Bytes'],
    [1024, '1 KB'],
    [1280, '1.3 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1e12, '931.3 GB'],
    [2 ** 40, '1 TB'],
    [2 ** 50, '1024 TB'],
    [3 * 2 ** 60, '3145728 TB'],
  ])('%s bytes', (size, want) => expect(formatSize(size)).toBe(want));
});

describe('buildBreadcrumbs', () => {
  it.each([
    ['DRIVES', 'local', [['Computer', 'DRIVES']]],
    ['', 'sftp', [['Computer', 'DRIVES']]],
    ['/', 'sftp', [['/', '/']]],
    ['/home/u', 'sftp', [['/', '/'], ['home', '/home'], ['u', '/home/u']]],
    ['/', 'local', [['Computer', 'DRIVES'], ['/', '/']]],
    ['/mnt//data/', 'local', [['Computer', 'DRIVES'], ['/', '/'], ['mnt', '/mnt'], ['data', '/mnt/data']]],
    ['/a\\b', 'local', [['Computer', 'DRIVES'], ['/', '/'], ['a\\b', '/a\\b']]],
  ] as const)('%s in %s', (path, mode, want) =>
    expect(buildBreadcrumbs(path, mode).map((c) => [c.label, c.path])).toEqual(want),
  );
});

describe('goUpPath', () => {
  it.each([
    ['DRIVES', 'local', null],
    ['', 'local', null],
    ['/', 'local', 'DRIVES'],
    ['/home', 'local', '/'],
    ['/mnt/data/', 'local', '/mnt'],
    ['/', 'sftp', null],
    ['', 'sftp', null],
    ['/home', 'sftp', '/'],
    ['/home/u/docs', 'sftp', '/home/u'],
    ['/home/a\\b', 'sftp', '/home'],
  ] as const)('%s in %s', (path, mode, want) => expect(goUpPath(path, mode)).toBe(want));
});

it('an empty path field leads to the top of the pane', () => {
  expect(typedPath('', 'sftp')).toBe('/');
  expect(typedPath('', 'local')).toBe('DRIVES');
  expect(typedPath(' /tmp', 'sftp')).toBe(' /tmp');
});

describe('visibleEntries', () => {
  const listing = [
    entry('logs', true),
    entry('Zeta', true),
    entry('a.bin', false, 5),
    entry('Login.txt', false, 10),
    entry('syslog', false, 10),
    entry('b.bin', false, 5),
    entry('empty', false),
  ];
  const names = (list: FileEntry[]) => list.map((e) => e.name);

  it.each([
    [{ key: 'name', dir: 'asc' }, '', ['logs', 'Zeta', 'a.bin', 'b.bin', 'empty', 'Login.txt', 'syslog']],
    [{ key: 'name', dir: 'desc' }, '', ['Zeta', 'logs', 'syslog', 'Login.txt', 'empty', 'b.bin', 'a.bin']],
    // Equal sizes keep the listing's order, and folders stay first whatever the direction.
    [{ key: 'size', dir: 'desc' }, '', ['logs', 'Zeta', 'Login.txt', 'syslog', 'a.bin', 'b.bin', 'empty']],
    [{ key: 'size', dir: 'asc' }, '', ['logs', 'Zeta', 'empty', 'a.bin', 'b.bin', 'Login.txt', 'syslog']],
    [{ key: 'name', dir: 'asc' }, 'LOG', ['logs', 'Login.txt', 'syslog']],
    [{ key: 'name', dir: 'asc' }, 'nothing', []],
  ] as const)('%o filtered by %j', (sort, filter, want) =>
    expect(names(visibleEntries(listing, sort, filter))).toEqual(want),
  );
});

it('a column click flips its own direction, another column starts ascending', () => {
  expect(nextSort({ key: 'name', dir: 'asc' }, 'name')).toEqual({ key: 'name', dir: 'desc' });
  expect(nextSort({ key: 'name', dir: 'desc' }, 'name')).toEqual({ key: 'name', dir: 'asc' });
  expect(nextSort({ key: 'name', dir: 'desc' }, 'size')).toEqual({ key: 'size', dir: 'asc' });
});

it('the footer names the selection, else the matches, else the items', () => {
  expect(footerText(entry('a.txt', false, 1536), 'x', 1, 9)).toEqual({ selected: 'a.txt', count: '· 1.5 KB' });
  expect(footerText(entry('dir', true), '', 1, 9)).toEqual({ selected: 'dir', count: '' });
  expect(footerText(null, 'log', 3, 9)).toEqual({ selected: null, count: '3 matches' });
  expect(footerText(null, '', 3, 9)).toEqual({ selected: null, count: '9 items' });
});

describe('rowRefusal', () => {
  const bad = (name: string) => `This name is not valid UTF-8 and cannot be used safely: ${name}`;
  const unsafe = (name: string) => `Unsafe name from the host: ${name}`;
  it.each([
    ['sftp', 'a.txt', '/x/a.txt', null],
    ['sftp', '..a', '/x/..a', null],
    ['sftp', 'a\\b', '/x/a\\b', null],
    ['sftp', '', '/x/', unsafe('')],
    ['sftp', '.', '/x/.', unsafe('.')],
    ['sftp', '..', '/x/..', unsafe('..')],
    ['sftp', '../x', '/x/../x', unsafe('../x')],
    ['sftp', 'a/b', '/x/a/b', unsafe('a/b')],
    ['sftp', 'a\0b', '/x/a\0b', unsafe('a\0b')],
    ['sftp', 'caf\uFFFD', '/x/caf\uFFFD', bad('caf\uFFFD')],
    ['sftp', 'ok', '/\uFFFD/ok', bad('ok')],
    ['local', 'caf\uFFFD', '/x/caf\uFFFD', bad('caf\uFFFD')],
    // A local name comes from this machine's own listing, which never holds a separator.
    ['local', '..', '/x/..', null],
  ] as const)('%s row %j at %j', (mode, name, path, want) => expect(rowRefusal({ name, path }, mode)).toBe(want));
});
