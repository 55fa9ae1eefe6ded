import { describe, expect, it } from 'vitest';
import { decodeFile, encodeText, isPermissionFailure, languageOf, sameBytes } from './editorText';

describe('languageOf', () => {
  it.each([
    ['app.js', 'javascript'],
    ['view.TSX', 'typescript'],
    ['README.MD', 'markdown'],
    ['.env', 'shell'],
    ['json', 'json'],
    ['backup.tar.gz', 'plaintext'],
    ['nginx.conf', 'ini'],
    ['ci.yml', 'yaml'],
    ['Makefile', 'plaintext'],
    ['x.constructor', 'plaintext'],
    ['toString', 'plaintext'],
  ])('%s is %s', (name, language) => expect(languageOf(name)).toBe(language));
});

const utf8 = (s: string) => Array.from(new TextEncoder().encode(s));

describe('decodeFile and encodeText', () => {
  it.each([
    ['empty', [], { text: '', bom: false, readOnly: false, mixedLineEnds: false }],
    ['plain', utf8('grüß\n'), { text: 'grüß\n', bom: false, readOnly: false, mixedLineEnds: false }],
    ['with BOM', [0xef, 0xbb, 0xbf, ...utf8('a\r\nb\r\n')], { text: 'a\r\nb\r\n', bom: true, readOnly: false, mixedLineEnds: false }],
    ['BOM only', [0xef, 0xbb, 0xbf], { text: '', bom: true, readOnly: false, mixedLineEnds: false }],
    ['invalid UTF-8', [0x61, 0xff, 0x62], { text: 'a\ufffdb', bom: false, readOnly: true, mixedLineEnds: false }],
    ['mixed ends', utf8('a\r\nb\n'), { text: 'a\r\nb\n', bom: false, readOnly: false, mixedLineEnds: true }],
    ['lone CR', utf8('a\rb'), { text: 'a\rb', bom: false, readOnly: false, mixedLineEnds: true }],
  ])('%s', (_, bytes, want) => expect(decodeFile(bytes)).toEqual(want));

  it('writes back exactly the bytes it read, BOM included', () => {
    for (const bytes of [[], utf8('x\n'), [0xef, 0xbb, 0xbf, ...utf8('€\r\n')], [0xef, 0xbb, 0xbf]]) {
      const { text, bom } = decodeFile(bytes);
      expect(encodeText(text, bom)).toEqual(bytes);
    }
  });

  it('compares byte arrays', () => {
    expect(sameBytes([1, 2], new Uint8Array([1, 2]))).toBe(true);
    expect(sameBytes([1, 2], [1, 3])).toBe(false);
    expect(sameBytes([1], [1, 1])).toBe(false);
  });
});

it.each([
  ['[SFTP(3)] permission denied', true],
  ['Permission Denied', true],
  ['error code: 3', true],
  ['Access is denied', true],
  ['[SFTP(4)] failure', false],
])('%j is a permission failure: %s', (text, want) => expect(isPermissionFailure(text)).toBe(want));
