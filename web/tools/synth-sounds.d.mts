export declare const MUSIC_TRACKS: { file: string; title: string }[];
export declare function oggFlac(samples: Int32Array, title: string, serial: number): Buffer;
export declare function soundFiles(): [string, Buffer][];
