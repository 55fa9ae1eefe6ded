import { describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function sheets(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === 'node_modules' || e.name === 'dist') return [];
    const p = path.join(dir, e.name);
    return e.isDirectory() ? sheets(p) : p.endsWith('.css') ? [p] : [];
  });
}

const shared = [
  'spin', 'fadeIn', 'slideUp', 'slide-up', 'modal-in', 'ghostAppear', 'livePulse',
  'permission-pulse', 'sg-pulse', 'sg-spin-anim', 'shimmer', 'cmdOverlayIn', 'cmdPaletteIn',
];

// Every `@keyframes` block of a sheet: its name and its frames as written.
function keyframes(css: string): { name: string; frames: string }[] {
  return [...css.matchAll(/@keyframes\s+([\w-]+)\s*\{/g)].map((m) => {
    let depth = 1;
    let i = m.index + m[0].length;
    for (; i < css.length && depth > 0; i++) depth += css[i] === '{' ? 1 : css[i] === '}' ? -1 : 0;
    return { name: m[1]!, frames: css.slice(m.index + m[0].length, i - 1) };
  });
}

// The one sheet that the built page loads, with the editor's and the terminal's own rules in it.
function builtSheet(): string {
  const dist = path.join(ui, 'dist');
  const index = path.join(dist, 'index.html');
  if (!fs.existsSync(index)) throw new Error('ui/dist is missing: build the page first (npm run build in ui/)');
  const links = [...fs.readFileSync(index, 'utf8').matchAll(/<link\b[^>]*rel="stylesheet"[^>]*href="\/?([^"]+)"/g)];
  expect(links).toHaveLength(1);
  return fs.readFileSync(path.join(dist, links[0]![1]!), 'utf8');
}

describe('the style sheets', () => {
  it('define each shared animation exactly once across the page', () => {
    const names = sheets(ui).flatMap((f) => keyframes(fs.readFileSync(f, 'utf8')).map((k) => k.name));
    const count = (n: string) => names.filter((x) => x === n).length;
    expect(shared.map((n) => [n, count(n)])).toEqual(shared.map((n) => [n, 1]));
    expect(names.filter((n) => count(n) > 1)).toEqual([]);
  });

  // In one cascade the later of two same-named animations holds: a dependency's sheet that
  // brought its own `fadeIn` would take the editor backdrop's rise away.
  it('hold each shared animation once in the built sheet, with the rise of fadeIn', () => {
    const built = keyframes(builtSheet());
    expect(shared.map((n) => [n, built.filter((k) => k.name === n).length])).toEqual(shared.map((n) => [n, 1]));
    expect(built.find((k) => k.name === 'fadeIn')?.frames.replace(/\s/g, '')).toMatch(/translateY\(8px\)/);
  });

  it('declare the stacking order as the layers need it', () => {
    const css = fs.readFileSync(path.join(ui, 'theme', 'index.css'), 'utf8');
    const z = Object.fromEntries([...css.matchAll(/--z-([\w-]+):\s*(\d+);/g)].map((m) => [m[1], Number(m[2])]));
    expect(z).toEqual({
      sidebar: 10, drawer: 20, split: 25, 'context-menu': 50, 'file-editor': 1000, 'drag-underlay': 8000,
      connecting: 9999, modal: 10000, transfers: 10002, palette: 50000, top: 99999,
    });
  });
});
