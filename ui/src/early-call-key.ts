// What makes two calls the same call, for an answer asked for ahead of the
// caller: the command's name and its arguments' JSON text.

export const earlyCallKey = (name: string, args: object = {}): string => `${name} ${JSON.stringify(args)}`;
