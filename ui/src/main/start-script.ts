// start.js, the main window's first script, loaded before the page's own
// and built apart from it. The program's main thread stops for a while to
// wait for the page's first frame, soon after the page's own script has
// loaded; calls posted from that script wait behind the stop, calls posted
// from here are answered before it.
import { postMainWindowCallsAhead } from './start-calls';

postMainWindowCallsAhead(location.search);
