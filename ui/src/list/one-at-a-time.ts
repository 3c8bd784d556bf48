// Searches share the store's one connection for commands: each one sent
// while another is still running waits behind it. While a person types,
// every key can start a search, so without care the last one would wait
// for all the earlier ones, whose answers are dropped anyway.

/** Runs calls one at a time: a call waits for the one on its way and is
 *  left out (answering null) when it is no longer wanted by then. */
export class OneAtATime {
  private onItsWay: Promise<unknown> | null = null;

  async run<T>(wanted: () => boolean, call: () => Promise<T>): Promise<T | null> {
    while (this.onItsWay) {
      await this.onItsWay.catch(() => undefined);
      if (!wanted()) return null;
    }
    const running = call();
    this.onItsWay = running;
    try {
      return await running;
    } finally {
      if (this.onItsWay === running) this.onItsWay = null;
    }
  }
}
