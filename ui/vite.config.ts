/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const fakeXterm = fileURLToPath(new URL('./shell/testkit/fakeXterm.ts', import.meta.url));

export default defineConfig({
  plugins: [react()],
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
    // jsdom cannot lay out a real terminal: one fake stands for the emulator and its fit add-on.
    alias: [
      { find: /^@xterm\/xterm$/, replacement: fakeXterm },
      { find: /^@xterm\/addon-fit$/, replacement: fakeXterm },
    ],
  },
});
