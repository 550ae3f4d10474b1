import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import i18n from '../../src/i18n/setup.js';

beforeEach(async () => {
  // The page's developer-log lines are checked where they matter, not printed.
  vi.spyOn(console, 'log').mockImplementation(() => {});
  document.documentElement.classList.add('dark');
  await i18n.changeLanguage('en');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
