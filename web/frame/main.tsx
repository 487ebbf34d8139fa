import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { App } from './App';

const root = createRoot(document.getElementById('root')!);
// The first render commits at once, effects included, so the stored
// session's check starts now instead of after the opening screen's first frame.
flushSync(() =>
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
