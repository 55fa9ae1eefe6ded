// The page's lint: the React hooks rules, and the zones of the page's layers. Dependencies run
// one way — bridge ← shell ← the view families ← the composition root (views.ts, main.tsx) —
// and no view family reaches into another. Both static imports and `import()` are held.
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { importX, createNodeResolver } from 'eslint-plugin-import-x';

const families = ['admin', 'files', 'monitoring', 'terminal'];
const root = ['views', 'main'];

// A relative specifier that climbs out of its folder into one of `folders`.
const into = (folders) => `^(\\.\\./)+(${folders.join('|')})(/|$)`;

function zone(files, folders, why, more = []) {
  const pattern = into(folders);
  return {
    files,
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: pattern, message: why }, ...more] }],
      'no-restricted-syntax': [
        'error',
        { selector: `ImportExpression > Literal[value=/${pattern.replaceAll('/', '\\/')}/]`, message: why },
      ],
    },
  };
}

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs'] })],
      'import-x/extensions': ['.ts', '.tsx', '.js', '.mjs'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // No circle of imports, types included: a circle means two modules are one job.
      'import-x/no-cycle': ['error', { ignoreExternal: true, includeTypes: true }],
    },
  },
  // One job per module and per function: a page source over about 300 lines or a function
  // over about 120 is split (tests and their kits are tables of cases and stay whole).
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', '**/testkit/**', 'vite.config.ts'],
    rules: {
      'max-lines': ['error', { max: 300, skipBlankLines: true, skipComments: true }],
      'max-lines-per-function': ['error', { max: 120, skipBlankLines: true, skipComments: true }],
    },
  },
  zone(['bridge/**'], ['shell', 'theme', ...families, ...root], 'ui/bridge is the lowest layer of the page: it imports nothing of the page above it.'),
  zone(['shell/**'], [...families, ...root], 'ui/shell renders the view table it is given: only the composition root imports the views.'),
  // The shell's own tests render App with the real tables: they may import the composition
  // root, never a view family directly.
  zone(['shell/**/*.test.{ts,tsx}', 'shell/testkit/**'], families, 'A shell test takes the views from the composition root.'),
  ...families.map((family) =>
    zone(
      [`${family}/**`],
      [...families.filter((f) => f !== family), ...root],
      'A view family imports the bridge and the shell, never another view family or the composition root.',
      [{ regex: '^(\\.\\./)+shell/App$', message: 'A view never imports App.' }],
    ),
  ),
];
