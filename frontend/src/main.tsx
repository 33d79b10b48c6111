import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { startFrame } from './app/load';
import { api } from './lib/api';
import { FrameContext, type FrameServices } from './lib/frame/context';
import { readSidebarOpen } from './lib/frame/flags';
import { createFrameStore } from './lib/frame/state';
import { notifications } from './lib/notify';
import './index.css';

const services: FrameServices = {
  store: createFrameStore({ sidebarOpen: readSidebarOpen(window.localStorage) }),
  api,
  notify: notifications,
};

// The frame starts once per load, outside React, so that nothing in it runs twice.
const stop = startFrame(services, window.localStorage);
window.addEventListener('pagehide', stop);

createRoot(document.getElementById('root')!).render(
  <FrameContext.Provider value={services}>
    <App notifications={notifications} />
  </FrameContext.Provider>,
);
