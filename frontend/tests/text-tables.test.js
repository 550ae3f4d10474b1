import { describe, expect, it } from 'vitest';
import i18n from '../src/i18n/setup.js';
import en from '../src/i18n/en.js';
import zh from '../src/i18n/zh.js';

const keysOf = (table) => Object.entries(table).flatMap(([group, texts]) => Object.keys(texts).map((name) => `${group}.${name}`));

describe('text tables', () => {
  it('hold the same 61 keys in the same order, grouped app, about, main, log, status', () => {
    expect(keysOf(en)).toHaveLength(61);
    expect(keysOf(zh)).toEqual(keysOf(en));
    expect(Object.keys(en)).toEqual(['app', 'about', 'main', 'log', 'status']);
    for (const key of keysOf(en)) expect(i18n.t(key, { lng: 'zh' })).not.toBe('');
  });

  it('keep plain full stops and the emoji of the console texts', () => {
    for (const table of [en, zh]) {
      expect(JSON.stringify(table)).not.toContain('…');
      for (const name of ['warning_dir', 'start', 'success', 'saved_to']) {
        expect(table.log[name]).toMatch(/^\p{Extended_Pictographic}\uFE0F? /u);
      }
      expect(table.main.engine).toMatch(/^\S+: Pixmora Core$/);
    }
  });

  it('fall back to English, then to the key itself', async () => {
    i18n.addResource('en', 'translation', 'main.only_english', 'English only');
    await i18n.changeLanguage('zh');
    expect(i18n.t('main.only_english')).toBe('English only');
    expect(i18n.t('main.no_such_key')).toBe('main.no_such_key');
    expect(i18n.t('main.format_gif')).toBe('main.format_gif');
    await i18n.changeLanguage('en');
  });
});
