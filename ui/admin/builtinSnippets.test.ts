import { describe, expect, it } from 'vitest';
import { BUILTIN_SNIPPETS, SNIPPET_CATEGORIES } from './builtinSnippets';
import { categoryBar } from './snippetStore';

describe('built-in snippets', () => {
  it('are 42 with unique ids, five keys in order and a description each', () => {
    expect(BUILTIN_SNIPPETS).toHaveLength(42);
    expect(new Set(BUILTIN_SNIPPETS.map((s) => s.id)).size).toBe(42);
    for (const s of BUILTIN_SNIPPETS) {
      expect(Object.keys(s)).toEqual(['id', 'name', 'category', 'description', 'command']);
      expect(s.description).not.toBe('');
    }
    const ids = BUILTIN_SNIPPETS.map((s) => s.id);
    expect(ids.indexOf('m10')).toBe(ids.indexOf('m9') + 1);
  });

  it('seed the category bar in group order; the editor offers its own order', () => {
    expect(categoryBar(BUILTIN_SNIPPETS)).toEqual(['All', 'General', 'Monitoring', 'Network', 'Security', 'Deployment', 'Database']);
    expect(SNIPPET_CATEGORIES).toEqual(['General', 'Monitoring', 'Deployment', 'Database', 'Network', 'Security']);
  });

  it('hold no control character; backslashes are characters of the command', () => {
    for (const s of BUILTIN_SNIPPETS) expect(/[\u0000-\u001f\u007f]/.test(String(s.command))).toBe(false);
    const cmd = (id: string) => BUILTIN_SNIPPETS.find((s) => s.id === id)?.command;
    expect(cmd('d3')).toBe('docker ps --format "table {{.Names}}\\t{{.Status}}\\t{{.Ports}}" 2>/dev/null || echo "Docker not installed"');
    expect(cmd('g2')).toBe(`uname -a; grep PRETTY_NAME /etc/os-release 2>/dev/null | cut -d= -f2 | tr -d '"'`);
    expect(cmd('s4')).toBe('find / -type f \\( -perm /4000 -o -perm /2000 \\) 2>/dev/null | sort');
    expect(cmd('n6')).toBe('curl -s --max-time 5 api.ipify.org; echo');
  });
});
