import i18n from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import en from './en.js';
import zh from './zh.js';

// Every start is English: the initial language keeps the detector from
// detecting, so the code it caches in local storage is written, never read.
i18n
  .use(initReactI18next)
  .use(LanguageDetector)
  .init({
    resources: { en: { translation: en }, zh: { translation: zh } },
    lng: 'en',
    fallbackLng: 'en',
    interpolation: { escapeValue: false },
    detection: { caches: ['localStorage'] },
  });

export default i18n;
