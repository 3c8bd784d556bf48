import { describe, expect, it } from 'vitest';
import { OneAtATime } from '../src/list/one-at-a-time';

/** A call whose answer the test gives, with a record of whether it was made. */
function deferred(log: string[], name: string) {
  let settle!: { resolve: (v: string) => void; reject: (e: string) => void };
  const promise = new Promise<string>((resolve, reject) => (settle = { resolve, reject }));
  return {
    call: () => {
      log.push(name);
      return promise;
    },
    ...settle,
  };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('calls one at a time', () => {
  it('sends only the newest of the calls that came while one was on its way', async () => {
    const log: string[] = [];
    const queue = new OneAtATime();
    let latest = 0;
    const [a, b, c] = ['a', 'b', 'c'].map((n) => deferred(log, n));
    const wantedFrom = (n: number) => () => latest === n;
    const first = queue.run(wantedFrom(++latest), a!.call);
    const second = queue.run(wantedFrom(++latest), b!.call);
    const third = queue.run(wantedFrom(++latest), c!.call);
    await tick();
    expect(log).toEqual(['a']);
    a!.resolve('A');
    await tick();
    expect(log).toEqual(['a', 'c']);
    c!.resolve('C');
    expect(await Promise.all([first, second, third])).toEqual(['A', null, 'C']);
  });

  it.each([
    ['answers', (d: ReturnType<typeof deferred>) => d.resolve('A')],
    ['fails', (d: ReturnType<typeof deferred>) => d.reject('down')],
  ])('the next call goes out once the one on its way %s', async (_, settle) => {
    const log: string[] = [];
    const queue = new OneAtATime();
    const a = deferred(log, 'a');
    const b = deferred(log, 'b');
    const first = queue.run(() => false, a.call).catch((e) => `failed: ${e}`);
    const second = queue.run(() => true, b.call);
    settle(a);
    await first;
    await tick();
    expect(log).toEqual(['a', 'b']);
    b.resolve('B');
    expect(await second).toBe('B');
    // Nothing is on its way any more: a call goes out at once.
    const c = deferred(log, 'c');
    void queue.run(() => true, c.call);
    expect(log).toEqual(['a', 'b', 'c']);
  });
});
