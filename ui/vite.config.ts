/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

const fakeXterm = fileURLToPath(new URL('./shell/testkit/fakeXterm.ts', import.meta.url));
const themeSheet = fileURLToPath(new URL('./theme/index.css', import.meta.url));

// Drops every `@keyframes <name> { … }` block whose name is in `names`, braces matched.
function dropKeyframes(css: string, names: ReadonlySet<string>): string {
  let out = '';
  let at = 0;
  for (const m of css.matchAll(/@keyframes\s+([\w-]+)\s*\{/g)) {
    if (m.index < at || !names.has(m[1]!)) continue;
    let depth = 1;
    let i = m.index + m[0].length;
    for (; i < css.length && depth > 0; i++) depth += css[i] === '{' ? 1 : css[i] === '}' ? -1 : 0;
    out += css.slice(at, m.index);
    at = i;
  }
  return out + css.slice(at);
}

// The built sheet holds every family's rules and the editor's and terminal's own sheets, all
// in one cascade, where the later of two same-named animations wins. The editor's sheets
// come later and define a `fadeIn` of their own without the theme's rise: a dependency's
// animation that the theme also defines is left out, so the theme's is the only one.
function themeAnimationsWin(): Plugin {
  const names = new Set([...fs.readFileSync(themeSheet, 'utf8').matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]!));
  return {
    name: 'theme-animations-win',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]node_modules[\\/].*\.css(\?|$)/.test(id)) return null;
      const kept = dropKeyframes(code, names);
      return kept === code ? null : { code: kept, map: null };
    },
  };
}

export default defineConfig({
  plugins: [react(), themeAnimationsWin()],
  base: '/',
  server: { port: 3000, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The window's content policy refuses inline scripts: everything stays in files.
    assetsInlineLimit: 0,
    // Every family's rules, also those of views loaded on demand, land in the one sheet
    // that index.html loads.
    cssCodeSplit: false,
    // The boot document holds one module script and one sheet; the script imports the rest.
    modulePreload: false,
    rollupOptions: {
      // The bridge is its own module with its exports kept, so that the end-to-end tests
      // can import the real bridge into the real window.
      input: { index: 'index.html', bridge: 'bridge/index.ts' },
      preserveEntrySignatures: 'exports-only',
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./shell/testkit/setup.ts'],
    // jsdom cannot lay out a real terminal: one fake stands for the emulator and its fit add-on.
    alias: [
      { find: /^@xterm\/xterm$/, replacement: fakeXterm },
      { find: /^@xterm\/addon-fit$/, replacement: fakeXterm },
    ],
  },
});
