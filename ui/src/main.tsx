import { render } from 'preact';
import './bridge';
import './fonts/finlandica.css';
import { viewerBuild } from './flavour';
import { sendMainWindowCalls } from './main/start-calls';
import { MainView } from './main/main-view';
import { pageFor } from './page-choice';
import { installPageGuards } from './shell/page-guards';
import './styles.css';
import './frame/frame.css';
import './list/list.css';
import './main/main.css';
import './reader/reader.css';
import './compose/compose.css';
import './settings/settings.css';
import './recovery/recovery.css';
import './unlock/unlock.css';
import './jobs/jobs.css';

// Marks of the page's start, read by the benchmarks.
performance.mark('tw:script');
installPageGuards();
const Page = pageFor(window.location.search);
if (!viewerBuild && Page === MainView) sendMainWindowCalls();
render(<Page />, document.getElementById('root')!);
performance.mark('tw:rendered');
