import { describe, expect, it } from 'vitest';
import { decimalDigits, shellQuote } from './shellQuote';

describe('shellQuote', () => {
  it.each([
    ['', "''"],
    ['plain', "'plain'"],
    ["it's", "'it'\\''s'"],
    ["''", "''\\'''\\'''"],
    ['$(rm -rf ~); `x` "q" \\ *', "'$(rm -rf ~); `x` \"q\" \\ *'"],
    ['line\nbreak', "'line\nbreak'"],
  ])('%j quotes as %j', (value, quoted) => {
    expect(shellQuote(value)).toBe(quoted);
  });
});

describe('decimalDigits', () => {
  it.each([
    ['42', '42'],
    [' 7 ', '7'],
    [0, '0'],
    ['-1', null],
    ['1e3', null],
    ['12; ls', null],
    ['', null],
  ])('%j gives %j', (value, digits) => {
    expect(decimalDigits(value)).toBe(digits);
  });
});
