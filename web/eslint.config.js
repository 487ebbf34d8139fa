// The front end's lint: the recommended JavaScript and TypeScript rules, and
// React's rules of hooks with the dependencies of every effect and callback
// checked (a missing one leaves a stale value in the closure), those of
// `useAsyncData` included. `npm run lint`, or `make test-lint` from the root.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': ['error', { additionalHooks: '^useAsyncData$' }],
      // `const { omitted, ...rest } = value` is how a field is left out
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
);
