import { render } from 'preact';
import './bridge';
import './fonts/finlandica.css';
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

installPageGuards();
const Page = pageFor(window.location.search);
render(<Page />, document.getElementById('root')!);
