import { render } from 'preact';
import './bridge';
import './fonts/finlandica.css';
import { viewerBuild } from './flavour';
import { productFontLoaded } from './fonts/start-fonts';
import { makeFormatsAhead } from './format/warm-up';
import { measureDateWidthAhead } from './list/date-width';
import { sendMainWindowCalls } from './main/send-start-calls';
import { mainWindowStart } from './main/start-seed';
import { MainView } from './main/main-view';
import { pageFor } from './page-choice';
import { ConnectionGate, installViewerStyles } from './remote/connection-gate';
import { installPageGuards } from './shell/page-guards';
import './styles.css';
import './frame/frame.css';
import './list/list.css';
import './main/main.css';
import './reader/reader.css';
import './compose/compose.css';
import './settings/settings.css';
import './settings/remote-access.css';
import './recovery/recovery.css';
import './unlock/unlock.css';
import './jobs/jobs.css';

// Marks of the page's start, read by the benchmarks.
performance.mark('tw:script');
installPageGuards();
/** How long the main window's first frame waits for the start's answers
 *  and the product font before it is drawn without them. */
const firstFrameWaitMs = 1500;

const Page = pageFor(window.location.search);
const show = (page: preact.JSX.Element) => {
  render(page, document.getElementById('root')!);
  performance.mark('tw:rendered');
};
if (!viewerBuild && Page === MainView) {
  // Drawn once, with its rows, rather than empty first and again with them.
  sendMainWindowCalls();
  // In the page's own font, which the dates are measured in too.
  const font = productFontLoaded(firstFrameWaitMs);
  makeFormatsAhead();
  // Whatever goes wrong while settling the seed, the window is still drawn:
  // without a seed it loads as if the answers had been late.
  void Promise.all([mainWindowStart(firstFrameWaitMs), font]).then(
    ([start]) => {
      measureDateWidthAhead();
      show(<MainView start={start} />);
    },
    () => show(<MainView start={null} />),
  );
} else if (viewerBuild && Page === MainView) {
  installViewerStyles();
  show(<ConnectionGate />);
} else {
  show(<Page />);
}
