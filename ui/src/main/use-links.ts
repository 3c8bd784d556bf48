// Where a link clicked inside a message goes.
import { callCommand, errorText } from '../bridge';
import type { MailActions } from './use-mail-actions';

/** The address of a "mailto:" link: the text up to the first "?",
 *  percent-decoded (left as it is when it does not decode). */
export function mailtoAddress(href: string): string {
  const rest = href.slice('mailto:'.length).split('?')[0] ?? '';
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

/** "mailto:" links start a message; web links open in the browser; any
 *  other link does nothing. */
export function useLinks(actions: MailActions, showToast: (text: string) => void) {
  return (href: string) => {
    const lower = href.trim().toLowerCase();
    if (lower.startsWith('mailto:')) actions.compose('new', null, mailtoAddress(href.trim()));
    else if (lower.startsWith('http://') || lower.startsWith('https://')) {
      callCommand('open_external', { url: href.trim() }).catch((e) => showToast(errorText(e)));
    }
  };
}
