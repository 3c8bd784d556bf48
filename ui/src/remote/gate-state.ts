// The connection gate's states: what the viewer's main window shows before
// the mail (start, the remembered sign-in, the connection screen) and the
// banner that reports contact with the Host while the mail shows.
import { type ConnectionInfo, noConnection } from './connection-info';

export type GateStage = 'starting' | 'resuming' | 'connect' | 'mail';

/** The last "remote-status" state, or "back" while contact has just returned. */
export type BannerState = 'connected' | 'lost' | 'signed-out' | 'back' | null;

export interface GateState {
  stage: GateStage;
  info: ConnectionInfo;
  /** The note handed to the connection screen. */
  note: string;
  banner: BannerState;
  /** Raised when a sign-in attempt is abandoned, so its late answer is ignored. */
  attempt: number;
}

export type GateAction =
  | { type: 'infoLoaded'; info: ConnectionInfo | null; failure?: string }
  | { type: 'infoReloaded'; info: ConnectionInfo | null }
  | { type: 'resumed'; attempt: number; info: ConnectionInfo }
  | { type: 'resumeFailed'; attempt: number; text: string }
  | { type: 'resumeAbandoned' }
  | { type: 'signedIn'; info: ConnectionInfo }
  | { type: 'status'; state: string }
  | { type: 'backEnded' };

/** How long "Back in contact" shows before the banner goes. */
export const backShownMs = 2500;

export const signedOutNote = 'You were signed out. Sign in again to carry on.';
const forgottenNote = 'The Host no longer remembers this computer. Sign in again.';

export const initialGate: GateState = { stage: 'starting', info: noConnection, note: '', banner: null, attempt: 0 };

/** The note for a failed remembered sign-in: "signed-out" means the Host
 *  forgot this computer, "not-remembered" that there was nothing to try. */
export function resumeNote(text: string): string {
  if (text === 'signed-out') return forgottenNote;
  if (text === 'not-remembered') return '';
  return text;
}

function firstStage(info: ConnectionInfo): GateStage {
  if (info.connected) return 'mail';
  return info.remembered.length > 0 && info.host !== '' ? 'resuming' : 'connect';
}

function bannerAfter(banner: BannerState, state: string): BannerState {
  if (state === 'connected' && banner === 'lost') return 'back';
  if (state === 'connected' || state === 'lost' || state === 'signed-out') return state;
  return banner;
}

export function gateReducer(s: GateState, a: GateAction): GateState {
  switch (a.type) {
    case 'infoLoaded': {
      const info = a.info ?? noConnection;
      return { ...s, info, stage: firstStage(info), note: a.failure ?? s.note };
    }
    case 'infoReloaded':
      return { ...s, info: a.info ?? noConnection };
    case 'resumed':
      return a.attempt === s.attempt && s.stage === 'resuming' ? { ...s, info: a.info, stage: 'mail' } : s;
    case 'resumeFailed':
      return a.attempt === s.attempt && s.stage === 'resuming' ? { ...s, note: resumeNote(a.text), stage: 'connect' } : s;
    case 'resumeAbandoned':
      return s.stage === 'resuming' ? { ...s, stage: 'connect', attempt: s.attempt + 1 } : s;
    case 'signedIn':
      return { ...s, info: a.info, note: '', banner: 'connected', stage: 'mail' };
    case 'status': {
      const banner = bannerAfter(s.banner, a.state);
      if (a.state !== 'signed-out') return { ...s, banner };
      return { ...s, banner, note: signedOutNote, stage: 'connect', attempt: s.attempt + 1 };
    }
    case 'backEnded':
      return s.banner === 'back' ? { ...s, banner: 'connected' } : s;
  }
}
