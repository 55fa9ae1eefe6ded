import { describe, expect, it } from 'vitest';
import { cleanCommandText, parseCommandPlan, splitFencedBlocks } from './commandPlan';

const fence = '```';

// Each reply with the [text, description] pairs it must give, or null for no plan.
const cases: [string, string, [string, string][] | null][] = [
  ['hyphen, en dash and em dash, with and without blanks', '1. `ls` - list\n2. `df -h`–disks\n3. `free`  —  memory', [['ls', 'list'], ['df -h', 'disks'], ['free', 'memory']]],
  ['a parenthesis after the number is no plan line', '1) `ls` - list', null],
  ['a command without backticks', '1. ls - list', null],
  ['a command in bold asterisks', '1. **`ls`** - list', null],
  ['a colon instead of the dash', '1. `ls`: list', null],
  ['a line that begins with blanks', '  1. `ls` - list', null],
  ['two dashes: the description keeps the second', '1. `ls` --all', [['ls', '-all']]],
  ['nothing after the dash takes the next line', '1. `ls` -\n2. `pwd` - where\n3. `id` - who', [['ls', '2. `pwd` - where'], ['id', 'who']]],
  ['numbers are not checked', '3. `a` - x\n1. `b` - y\n1. `c` - z', [['a', 'x'], ['b', 'y'], ['c', 'z']]],
  ['plan lines win over fenced blocks', `1. \`ls\` - list\n${fence}bash\nrm -rf /tmp/x\n${fence}`, [['ls', 'list']]],
  ['two bash blocks without plan lines', `${fence}bash\nls -la\n${fence}\ntext\n${fence}sh\npwd\n${fence}`, [['ls -la', ''], ['pwd', '']]],
  ['a block of white space gives no step', `${fence}bash\n   \n${fence}`, null],
  ['an untagged block gives a step', `${fence}\nuptime\n${fence}`, [['uptime', '']]],
  ['a python block is passed over whole', `${fence}python\nprint(1)\n${fence}\nThen run:\n${fence}bash\nls -la\n${fence}`, [['ls -la', '']]],
  ['an unterminated fence gives nothing', `${fence}bash\nls -la\n`, null],
  ['an inline fence opens no block', `Run ${fence}ls${fence} now`, null],
  ['a command spanning lines, white space over a line break', '1.\n`cd /srv &&\nmake`\n- build it', [['cd /srv &&\nmake', 'build it']]],
  ['CRLF line ends', '1. `ls` - list\r\n2. `pwd` - where\r\n', [['ls', 'list'], ['pwd', 'where']]],
  ['CRLF inside a block becomes LF', `${fence}bash\r\ncd /srv\r\nmake\r\n${fence}`, [['cd /srv\nmake', '']]],
  ['controls inside a command are cleaned', '1. `ls\t-la\u0001\u202e /tmp\u007f` - x', [['ls -la /tmp', 'x']]],
  ['a block of controls alone gives no step', `${fence}\n\u0001\u0002\n${fence}`, null],
  ['the default prompt\'s own form', '## Command Plan\n1. `command here` - Brief description of what this does', [['command here', 'Brief description of what this does']]],
];

describe('parseCommandPlan', () => {
  it.each(cases)('%s', (_name, reply, expected) => {
    const steps = parseCommandPlan(reply);
    expect(steps && steps.map((s) => [s.text, s.description])).toEqual(expected);
  });

  it('makes pending, enabled steps with no outcome', () => {
    expect(parseCommandPlan('1. `ls` - list')).toEqual([
      { text: 'ls', description: 'list', status: 'pending', enabled: true, editing: false, exitCode: null, duration: null },
    ]);
  });
});

describe('cleanCommandText', () => {
  it.each([
    ['cd /srv\r\nrm -rf build', 'cd /srv\nrm -rf build'],
    ['a\rb', 'a\nb'],
    ['a\tb', 'a b'],
    ['\u0003\u001b[1mx\u007f', '[1mx'],
    ['\u200eab\u2066c\u2069\u061c\u200f', 'abc'],
    ['keeps é, 中 and emoji 🚀', 'keeps é, 中 and emoji 🚀'],
  ])('%j', (input, expected) => {
    expect(cleanCommandText(input)).toBe(expected);
  });
});

describe('splitFencedBlocks', () => {
  it('pairs fences in order and keeps the text between them', () => {
    expect(splitFencedBlocks(`Look:\n${fence}python\nx = 1\n${fence}\nThen ${fence}bash\nls\n${fence} end`)).toEqual([
      { kind: 'text', text: 'Look:\n' },
      { kind: 'block', tag: 'python', text: 'x = 1' },
      { kind: 'text', text: '\nThen ' },
      { kind: 'block', tag: 'bash', text: 'ls' },
      { kind: 'text', text: ' end' },
    ]);
  });
});
