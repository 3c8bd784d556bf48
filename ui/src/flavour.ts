// Which program this build is for. The value is fixed when the bundle is
// built, so the code of the other program's branches is left out of it.
export const viewerBuild: boolean = import.meta.env.MODE === 'viewer';
