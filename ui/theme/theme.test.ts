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

describe('the style sheets', () => {
  it('define each shared animation exactly once across the page', () => {
    const names = sheets(ui).flatMap((f) => [...fs.readFileSync(f, 'utf8').matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]));
    const count = (n: string) => names.filter((x) => x === n).length;
    const shared = [
      'spin', 'fadeIn', 'slideUp', 'slide-up', 'modal-in', 'ghostAppear', 'livePulse',
      'permission-pulse', 'sg-pulse', 'sg-spin-anim', 'shimmer', 'cmdOverlayIn', 'cmdPaletteIn',
    ];
    expect(shared.map((n) => [n, count(n)])).toEqual(shared.map((n) => [n, 1]));
    expect(names.filter((n) => count(n) > 1)).toEqual([]);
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
