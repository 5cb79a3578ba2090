// OS layers are added here.
