import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

// The shell embeds exactly one script, one stylesheet and the logo, so the
// build must not inline or split anything. The script starts with the build
// tool's module preload routine; with a single chunk it has no links to add.
// The output folder comes from the caller (`vite build --outDir <dir>`).
export default defineConfig({
  plugins: [tailwindcss()],
  oxc: {
    jsx: { runtime: 'automatic' },
  },
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: true },
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // The one stylesheet is named after the page, like the script.
        assetFileNames: ({ names }) =>
          names?.includes('style.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
      // React's "use client" markers mean nothing in a single bundle.
      onLog(level, log, handler) {
        if (log.code === 'MODULE_LEVEL_DIRECTIVE') return;
        handler(level, log);
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./tests/support/setup.js'],
    include: ['tests/**/*.test.{js,jsx}'],
  },
});
