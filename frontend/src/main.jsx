import { createRoot } from 'react-dom/client';
import './i18n/setup.js';
import './index.css';
import App from './app.jsx';

createRoot(document.getElementById('root')).render(<App />);
